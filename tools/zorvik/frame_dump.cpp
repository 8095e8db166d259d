/*
 * Unpacks a stream's frames into rows and prints them as CSV, JSON or an aligned table.
 * readFrameRows fills each row with the raw field values and the parameters computed from them,
 * and printFrameDump hands the rows to the writer for the chosen form. The writers take a frame's
 * number and time from its place in the vector, so rows must stay in stream order. The JSON text
 * is built apart from the printing, so it can be had without standard output.
 */
#include "frame_dump.h"

#include "json_text.h"

#include <cstdio>
#include <cstring>

namespace zorvik::tool {
namespace {

// Frame values are finite: %.9g, as JSON numbers.
std::string number(double value) { return jsonNumber(value); }

void csv(const std::vector<FrameRow>& rows, std::FILE* out) {
    // The names must keep the order in which the loop below appends values: the raw fields as
    // stored, with the spare one last, then the decoded parameters.
    std::fputs("frame,time_s,voicing_index,pitch_index,gain_index", out);
    for (int k = 1; k <= 10; ++k) std::fprintf(out, ",lsf_index_%d", k);
    std::fputs(",spare,voicing,pitch_hz,gain_log10", out);
    for (int k = 1; k <= 10; ++k) std::fprintf(out, ",lsf_hz_%d", k);
    std::fputc('\n', out);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const FrameRow& r = rows[i];
        // The time is the frame's start: row 4 gives 4 * 0.0225 = 0.09 s.
        std::string line = std::to_string(i) + "," + number(static_cast<double>(i) * kFrameSeconds);
        // std::to_string promotes the byte to int, so 65 is written as digits and not as the
        // letter A.
        for (const std::uint8_t f : r.fields) line += "," + std::to_string(f);
        line += "," + number(r.params.voicing) + "," + number(r.params.pitchHz) + "," + number(r.params.gainLog10);
        for (const float f : r.params.lsfHz) line += "," + number(f);
        line += '\n';
        std::fputs(line.c_str(), out);
    }
}

void table(const std::vector<FrameRow>& rows, std::FILE* out) {
    std::fputs("frame   time_s  voicing  pitch_hz  gain_log10  fields (voicing, pitch, gain, lsf 1-10, spare)"
               "                  lsf_hz 1-10\n",
               out);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const FrameRow& r = rows[i];
        std::string fields;
        for (const std::uint8_t f : r.fields) {
            // A byte has at most three digits, so a cell takes a space, three places and the null:
            // 5 of the 8 bytes.
            char cell[8];
            std::snprintf(cell, sizeof cell, " %3u", static_cast<unsigned>(f));
            fields += cell;
        }
        std::string lsf;
        for (const float f : r.params.lsfHz) {
            char cell[16];
            std::snprintf(cell, sizeof cell, " %6.1f", static_cast<double>(f));
            lsf += cell;
        }
        std::fprintf(out, "%5zu %8.4f %8.3f %9.2f %11.4f%s %s\n", i, static_cast<double>(i) * kFrameSeconds,
                     static_cast<double>(r.params.voicing), static_cast<double>(r.params.pitchHz),
                     static_cast<double>(r.params.gainLog10), fields.c_str(), lsf.c_str());
    }
}

}  // namespace

bool readFrameRows(const std::vector<std::uint8_t>& image, std::vector<FrameRow>& rows, std::string& error) {
    std::uint8_t* fields = nullptr;
    std::size_t count = 0;
    const std::uint16_t status = zencReadFrames(image.data(), image.size(), &fields, &count);
    if (status != ZENC_OK) {
        error = zencStatusText(status);
        return false;
    }
    // Sized once for all frames; whatever rows the caller had are overwritten or dropped.
    rows.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The fields lie in one flat array, so frame i starts at i * ZENC_FIELD_COUNT. They are
        // copied because the array is freed below.
        std::memcpy(rows[i].fields.data(), fields + i * ZENC_FIELD_COUNT, ZENC_FIELD_COUNT);
        zencFrameParams(rows[i].fields.data(), &rows[i].params);
    }
    zencFree(fields);
    return true;
}

std::string frameDumpJson(const std::string& file, const std::vector<FrameRow>& rows) {
    std::string out = "{\"schema\": 1, \"file\": " + jsonString(file) + ", \"frames\": [";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const FrameRow& r = rows[i];
        // The separator goes before every frame but the first, which leaves no trailing comma for
        // JSON to reject.
        out += std::string(i ? ",\n" : "\n") + "  {\"frame\": " + std::to_string(i) +
               ", \"time_s\": " + number(static_cast<double>(i) * kFrameSeconds) + ", \"fields\": [";
        for (std::size_t f = 0; f < r.fields.size(); ++f) out += (f ? ", " : "") + std::to_string(r.fields[f]);
        out += "], \"voicing\": " + number(r.params.voicing) + ", \"pitch_hz\": " + number(r.params.pitchHz) +
               ", \"gain_log10\": " + number(r.params.gainLog10) + ", \"lsf_hz\": [";
        for (int k = 0; k < 10; ++k) out += (k ? ", " : "") + number(r.params.lsfHz[k]);
        out += "]}";
    }
    // Without frames the list closes on the same line, as "frames": [].
    return out + (rows.empty() ? "]}\n" : "\n]}\n");
}

bool printFrameDump(const std::string& file, const std::vector<FrameRow>& rows, FrameDumpForm form) {
    switch (form) {
    case FrameDumpForm::Csv: csv(rows, stdout); break;
    case FrameDumpForm::Json: std::fputs(frameDumpJson(file, rows).c_str(), stdout); break;
    case FrameDumpForm::Table: table(rows, stdout); break;
    }
    // The writers do not check their own calls. A failed write sets the stream's error flag, and
    // the flush brings out failures of text still in the buffer.
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

}  // namespace zorvik::tool
