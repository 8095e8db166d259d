// A small JSON reader for checking the tool's --json output: it accepts only
// well-formed JSON and keeps what the tests look at.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::test {

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    const JsonValue* find(const std::string& key) const {
        const auto it = members.find(key);
        return it == members.end() ? nullptr : &it->second;
    }
};

// Empty when the text is not one complete JSON value.
std::optional<JsonValue> parseJson(const std::string& text);

}  // namespace zorvik::test
