// One sentence for every status code; "unknown status" for anything else.
#include <cstdint>

#include "platform/fp_environment.h"
#include "zorvik/dcmp.h"

namespace {

// Turns a numeric status into a fixed English sentence by walking a constant table from top to
// bottom, and also hands out the library's version string. Each row pairs one code with its text,
// and the lookup returns the text pointer of the first row whose code matches, or a fallback
// sentence when the walk ends without a match. Neither entry point needs a record or an instance,
// so a caller can also explain a failure that left it without one. Nothing is allocated or cached
// between calls.
struct StatusText {
    // Same width as the lookup's parameter, so the comparison involves no conversion. The 16-bit
    // statuses that the drivers return widen to it unchanged.
    std::uint32_t status;
    // Points at a string literal, which lives as long as the library stays loaded. The row does
    // not own it, and nobody may free or modify it.
    const char* text;
};

// Row order carries no meaning for the search, so a new code can go anywhere, but a second row
// with the same code would never be reached. The bare 1 is the value createCore reports for a mode
// other than decoding; its constant kUnknownMode is local to core.cpp, so the two must be changed
// together. Brace initialisation makes the compiler reject a code that is negative or wider than
// 32 bits. Being constexpr, the table is ready before any run-time initialisation.
constexpr StatusText kTexts[] = {
    {DCMP_OK, "success"},
    {1, "the decoder core was asked for a mode other than decoding"},
    {DCMP_S_NEED_INPUT, "the decoder needs more input"},
    {DCMP_S_OUTPUT_FULL, "the output has no room for the next block"},
    {DCMP_E_ROUTINE_FAILED, "an application routine failed"},
    {DCMP_S_ROUTINE_PAUSE, "the input routine asked for a pause"},
    {DCMP_E_NO_RECORD, "no parameter record was given"},
    {DCMP_E_RECORD_SIZE, "the record size is not supported"},
    {DCMP_E_INPUT_TYPE, "the input type code is not supported"},
    {DCMP_E_OUTPUT_TYPE, "the output type code is not supported"},
    {DCMP_E_INPUT_COMMAND, "the input handler does not serve this command"},
    {DCMP_E_OUTPUT_COMMAND, "the output handler does not serve this command"},
    {DCMP_E_TIME_SCALE_HIGH, "the time scale is above 5.0"},
    {DCMP_E_TIME_SCALE_LOW, "the time scale is below 0.2"},
    {DCMP_E_MONOTONE_HIGH, "the monotone pitch is above 400 Hz"},
    {DCMP_E_MONOTONE_LOW, "the monotone pitch is below 70 Hz"},
    {DCMP_E_PITCH_SHIFT_HIGH, "the pitch shift is above 24 semitones"},
    {DCMP_E_PITCH_SHIFT_LOW, "the pitch shift is below -24 semitones"},
    {DCMP_E_INPUT_SAMPLE_BYTES, "the input sample size must be 1 or 2 bytes"},
    {DCMP_E_OUTPUT_SAMPLE_BYTES, "the output sample size must be 1 or 2 bytes"},
    {DCMP_E_COMPRESSED_AS_PCM, "the WAVE input holds compressed speech but the type code says PCM"},
    {DCMP_E_NO_INSTANCE, "the record holds no instance"},
    {DCMP_E_SEGMENT_VERSION, "the segment description has the wrong version"},
    {DCMP_E_NO_INPUT_SAMPLE_BYTES, "headerless PCM input needs an input sample size"},
    {DCMP_E_NO_INPUT_SAMPLE_RATE, "headerless PCM input needs an input sample rate"},
    {DCMP_E_INPUT_RATE, "the input sample rate is not supported"},
    {DCMP_E_OUTPUT_RATE, "the output sample rate is not supported"},
    {DCMP_E_RATE_WITH_HEADER, "an input sample rate was given for an input with a header"},
    {DCMP_E_SAMPLE_BYTES_WITH_HEADER, "an input sample size was given for an input with a header"},
    {DCMP_E_RATE_FOR_COMPRESSED, "an input sample rate was given for compressed input"},
    {DCMP_E_SAMPLE_BYTES_FOR_COMPRESSED, "an input sample size was given for compressed input"},
    {DCMP_E_PITCH_EFFECT_AT_SETUP, "pitch effects can only be switched on during conversion"},
    {DCMP_E_SEGMENT_SIZE, "the segment description has the wrong size"},
    {DCMP_E_INSTANCE_TAG, "the instance is not valid"},
    {DCMP_E_OUTPUT_TAG, "the output stream is not valid"},
    {DCMP_E_INPUT_TAG, "the input stream is not valid"},
    {DCMP_E_HAS_INSTANCE, "the record already holds an instance"},
    {DCMP_E_NOT_DEVICE_OUTPUT, "playback needs the sound device as output"},
    {DCMP_E_DEVICE_OUTPUT, "a conversion cannot write to the sound device"},
    {DCMP_E_WAVE_FMT_SIZE, "the WAVE format chunk is too short"},
    {DCMP_E_WAVE_FORM, "the RIFF file is not a WAVE file"},
    {DCMP_E_CONTAINER_TAG, "the input is not a compressed speech container"},
    {DCMP_E_CONTAINER_HEADER_SIZE, "the compressed speech header has the wrong size"},
    {DCMP_S_END_OF_INPUT, "the end of the input was reached"},
    {DCMP_E_READ, "reading the input failed or gave no data"},
    {DCMP_E_WRITE, "writing the output failed, or a WAVE or AIFF-C file would pass 4 GiB"},
    {DCMP_E_OPEN_INPUT, "the input file cannot be opened, or no input routine was given"},
    {DCMP_E_CREATE_OUTPUT, "the output file cannot be created, or no output routine was given"},
    {DCMP_E_CLOSE_INPUT, "closing the input file failed"},
    {DCMP_E_CLOSE_OUTPUT, "closing the output file failed"},
    {DCMP_E_SEEK, "positioning the input at the segment failed"},
    {DCMP_S_BUFFER_FULL, "the output buffer is full, or the input routine delivered nothing"},
    {DCMP_E_WAVE_RIFX, "big-endian RIFX files are not supported"},
    {DCMP_E_WAVE_RIFF, "the input is not a RIFF file"},
    {DCMP_E_AIFF_HEADER, "the AIFF header is not valid"},
    {DCMP_E_STREAM_HEADER_SIZE, "the stream header has the wrong size"},
    {DCMP_E_STREAM_HEADER_TAG, "the stream header has the wrong tag"},
    {DCMP_E_NO_MEMORY_SAMPLE_BUFFER, "out of memory for a playback buffer"},
    {DCMP_E_NO_MEMORY_INSTANCE, "out of memory for the instance"},
    {DCMP_E_NO_MEMORY_WAVE_HEADER, "out of memory for a wave header"},
    {DCMP_E_NO_MEMORY_INPUT_STREAM, "out of memory for the input stream"},
    {DCMP_E_NO_MEMORY_OUTPUT_STREAM, "out of memory for the output stream"},
    {DCMP_E_NO_MEMORY_FILE_STREAM, "out of memory for a file stream"},
    {DCMP_E_NO_MEMORY_FILE_BUFFER, "out of memory for a file buffer (8192 bytes to read a file, 65536 to write one)"},
    {DCMP_E_NO_MEMORY_STAGING_BUFFER, "out of memory for the output buffer"},
    {DCMP_E_NO_MEMORY_INPUT_ROUTINE_BUFFER, "out of memory for the input routine buffer"},
    {DCMP_E_NO_MEMORY_OUTPUT_ROUTINE_BUFFER, "out of memory for the output routine buffer"},
    {DCMP_E_CORE, "the decoder could not be built"},
    {DCMP_E_NO_WINDOW, "the playback window cannot be created"},
    {DCMP_E_FRAME, "a frame could not be decoded"},
    {DCMP_E_DEVICE_OPEN, "the sound device cannot be opened"},
    {DCMP_E_DEVICE_PREPARE, "a sound buffer cannot be prepared"},
    {DCMP_E_DEVICE_REQUEST, "a sound device request failed"},
    {DCMP_E_STOPPED, "the notify routine asked to stop"},
    {DCMP_E_RESERVED_FIELD, "a reserved record field is not zero"},
    {DCMP_E_FILE_MEDIUM, "the file layer was asked to open something that is not a file"},
    {DCMP_E_WRITE_NOT_FILE, "the file layer was asked to write to something that is not a file"},
    {DCMP_E_FILE_SLOT, "the file layer was asked to open into a slot that holds a file"},
    {DCMP_E_FILL_NOT_FILE, "the file layer was asked to read from something that is not a file"},
    {DCMP_E_NO_MEMORY_PARAMETERS, "out of memory for the frame parameters"},
    {DCMP_E_CODEC, "the compressed speech uses a codec that is not supported"},
    {DCMP_E_CORE_MODE, "the decoder is in the wrong mode"},
    {DCMP_E_NO_MEMORY_BLOCK_SCRATCH, "out of memory for the output block"},
    {DCMP_E_CODEC_FRAME, "the frame uses a codec that is not supported"},
    {DCMP_E_NO_MEMORY_FRAME_LAYOUT, "out of memory for the frame layout"},
    {DCMP_E_SPEED_LOW, "the time scale fell below 0.2 during conversion"},
    {DCMP_E_SPEED_HIGH, "the time scale rose above 5.0 during conversion"},
    {DCMP_E_PITCH_MAPPING, "pitch-mapping records are not supported by this codec"},
    {DCMP_E_NO_MEMORY_NOISE_BANK, "out of memory for the noise bank"},
    {DCMP_E_NO_MEMORY_SYNTH_STATE, "out of memory for the synthesis state"},
    {DCMP_E_NO_MEMORY_FIXED_HARMONICS, "out of memory for the fixed-point synthesis state"},
    {DCMP_E_RATE_MISMATCH, "the output sample rate differs from the input rate; the decoder does not resample"},
    {DCMP_E_NO_MEMORY_SYNTH_BUFFERS, "out of memory for the synthesis buffers"},
    {DCMP_E_NO_MEMORY_INDEX_RECORD, "out of memory for the frame indices"},
    {DCMP_E_SYNTH_METHOD, "the synthesis method must be 1, 2 or 3"},
};

}  // namespace

// Accepts details as well as returned statuses where the detail is itself a status: when buildCore
// refuses differing rates, createCore fails with DCMP_E_CORE and passes DCMP_E_RATE_MISMATCH along
// as the detail, whose text names the actual cause. Other details are plain values, such as a
// stream tag or an output type, and must not be looked up here.
extern "C" DCMP_EXPORT const char* dcmpStatusText(std::uint32_t status) {
    // The object needs its name: an unnamed temporary would be destroyed at the semicolon, while
    // this one lasts until the function returns.
    const zorvik::platform::LibraryFpScope fp;
    // The bounds come from the array itself, so adding a row needs no count to be updated. The
    // reference avoids copying rows.
    for (const auto& entry : kTexts) {
        // Compares all 32 bits: 1 stops at the second row, while 65537, whose low 16 bits are also
        // 1, does not match that row.
        if (entry.status == status) return entry.text;
    }
    // A literal rather than null, so the result can be printed without a test. Only the text tells
    // a caller that the code was not found.
    return "unknown status";
}

// The C linkage keeps the exported name unmangled, so C programs and run-time symbol lookups can
// find it, as with dcmpStatusText.
extern "C" DCMP_EXPORT const char* dcmpVersionString(void) {
    const zorvik::platform::LibraryFpScope fp;
    return ZORVIK_VERSION;
}
