/*
 * Turns the text of a frame list into inclusive ranges and tells whether a frame lies in one of
 * them.
 */
#include "options.h"

#include <charconv>

namespace zorvik::tool {
namespace {

bool parseNumber(std::string_view text, std::uint32_t& value) {
    if (text.empty()) return false;
    // from_chars takes no sign or space here and reports values over 32 bits; the test of end
    // refuses leftovers such as the x in "12x".
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool ConvertOptions::frameListed(std::uint32_t frame) const {
    for (const FrameRange& range : loseFrames) {
        if (frame >= range.first && frame <= range.last) return true;
    }
    return false;
}

// Appends to ranges without clearing it, and items read before a bad one stay there. "3,10-20"
// adds {3,3} and {10,20}.
bool parseFrameList(const std::string& text, std::vector<FrameRange>& ranges, std::string& error) {
    std::string_view rest = text;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        const std::size_t dash = item.find('-');
        FrameRange range{};
        bool ok = false;
        if (dash == std::string_view::npos) {
            ok = parseNumber(item, range.first);
            range.last = range.first;
        } else {
            // "20-10" fails on the order, "-5" on its empty first half.
            ok = parseNumber(item.substr(0, dash), range.first) && parseNumber(item.substr(dash + 1), range.last) &&
                 range.first <= range.last;
        }
        if (!ok) {
            error = "bad frame list item \"" + std::string(item) + "\" (use numbers and ranges like 3,10-20)";
            return false;
        }
        ranges.push_back(range);
        if (comma == std::string_view::npos) return true;
        // A comma at the end leaves an empty item for the next round, which refuses it.
        rest = rest.substr(comma + 1);
    }
}

}  // namespace zorvik::tool
