/*
 * Loads test streams into memory and decodes a whole buffer frame by frame, gathering each call's
 * result, the frame counts and the interleaved PCM into a DecodeResult.
 */
#include "mpa_test_util.h"

#include "sonvox/modules/codec_mpeg/mpa_internal.h"

#include <fstream>
#include <iterator>

std::vector<uint8_t> read_file(const std::string &path)
{
    // If the file cannot be opened, the stream is failed and the iterators yield an empty vector.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

DecodeResult decode_all(const std::vector<uint8_t> &bytes, int channel_selection, int downsampling, int path)
{
    DecodeResult r;
    mpa_decoder *d = mpa_new();
    // A path that mpa_set_path rejects ends the run before any decoding, with no frames and
    // end_code SV_ERR_INVALID_PARAMETERS.
    if (path >= 0 && mpa_set_path(d, path) != 0) {
        mpa_free(d);
        r.end_code = SV_ERR_INVALID_PARAMETERS;
        return r;
    }
    mpa_set_channel_selection(d, channel_selection);
    mpa_set_downsampling(d, downsampling);
    mpa_memory_input in{bytes.data(), bytes.size(), 0};
    int16_t pcm[MPA_MAX_FRAME_SAMPLES];
    mpa_frame_info info{};
    // a stream can never need more calls than it has bytes (every call consumes input)
    for (size_t calls = 0; calls <= bytes.size() + 1; calls++) {
        int n = mpa_decode_frame(d, mpa_memory_read, &in, pcm, &info);
        r.frame_results.push_back(n);
        // An invalid frame is only counted and decoding goes on; any other negative code ends the
        // loop.
        if (n == SV_ERR_INVALID_FRAME) {
            r.dropped++;
            continue;
        }
        if (n < 0) {
            r.end_code = n;
            break;
        }
        r.frames++;
        r.silent += info.silent;
        r.channels = info.out_channels;
        r.frequency = info.out_frequency;
        // n is samples per channel, so n * out_channels values are appended; e.g. n = 1152 in
        // stereo adds 2304.
        r.pcm.insert(r.pcm.end(), pcm, pcm + n * info.out_channels);
    }
    mpa_free(d);
    return r;
}
