/*
 * The output meter: what an output module handed to its device, measured where the
 * samples leave the library (after every gain stage the output applies): how many
 * seconds of audio, the largest sample, the mean square of all samples, how often the
 * device ran dry, and a device that failed with the seconds it had taken until then.
 *
 * One meter belongs to one engine (EngineShared owns it) and reaches the outputs through
 * sv_decoder.meter. Writers: the output that plays (its own thread, e.g. the ALSA
 * feeder, or the player thread for the file output). Readers: the client, at any time
 * (sv_engine_output_level). A mutex of the meter's own guards the figures; a writer
 * measures a run of samples without it (sv_meter_measure) and takes it once per run.
 *
 * Every function accepts a NULL meter and does nothing then: outputs created without an
 * engine (the modules' own tests) are not measured.
 */
#ifndef SONVOX_ENGINE_OUTPUT_METER_H
#define SONVOX_ENGINE_OUTPUT_METER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sv_output_meter sv_output_meter;

/* The figures of one run of 16-bit samples, gathered by the writer on its own. */
typedef struct sv_meter_block
{
    uint64_t samples;   /* samples of every channel */
    int32_t peak;       /* the largest magnitude, 0 .. 32768 */
    double sum_squares; /* sum of sample * sample */
} sv_meter_block;

/* What the meter holds. */
typedef struct sv_meter_reading
{
    double seconds;     /* audio handed to the device */
    int32_t peak;       /* the largest magnitude of any sample, 0 .. 32768 */
    double mean_square; /* mean of (sample / 32768)^2 over every sample; 0 when none */
    int underruns;      /* times the device ran dry and was started again */
    int failure;        /* 0, or the error code of a device that failed */
    double failed_after; /* seconds handed to the device when it failed */
} sv_meter_reading;

sv_output_meter *sv_meter_new(void);
void sv_meter_free(sv_output_meter *meter);

/* Adds `count` interleaved samples to the block (no lock, no meter). */
void sv_meter_measure(sv_meter_block *block, const int16_t *samples, size_t count);
/* Adds a measured block of `frames` frames at `frequency` Hz to the meter. */
void sv_meter_add(sv_output_meter *meter, const sv_meter_block *block, uint64_t frames, int frequency);
void sv_meter_underrun(sv_output_meter *meter);
/* The device failed with `code`: the first failure and the seconds until then are kept. */
void sv_meter_failed(sv_output_meter *meter, int code);
/* Starts counting again from nothing. */
void sv_meter_reset(sv_output_meter *meter);
/* Copies the figures; zeros for a NULL meter. */
void sv_meter_read(sv_output_meter *meter, sv_meter_reading *out);

#ifdef __cplusplus
}
#endif

#endif
