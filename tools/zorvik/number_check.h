// A validator that names a value that is not a number as such, before the
// range or set checks speak of it. NaN and infinities are refused here: a
// NaN passes every range check (its comparisons are all false).
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>

#include <CLI/CLI.hpp>

namespace zorvik::tool {

inline const CLI::Validator& isNumber() {
    static const CLI::Validator validator(
        [](std::string& text) -> std::string {
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            if (text.empty() || end == text.c_str() || *end != '\0') return "\"" + text + "\" is not a number";
            if (!std::isfinite(value)) return "\"" + text + "\" is not a finite number";
            return {};
        },
        "");
    return validator;
}

}  // namespace zorvik::tool
