// The export list of the Windows DLL, src/api/zorvikdcmp.def, as read by the tests.
#pragma once

#include <map>
#include <string>

namespace zorvik::test {

// Name to ordinal, from the "    name    @ordinal" lines after EXPORTS; a
// line of another shape or a name listed twice fails the calling test.
std::map<std::string, int> definitionOrdinals();

}  // namespace zorvik::test
