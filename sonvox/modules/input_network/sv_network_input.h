/*
 * "Network Streaming Module": input names that are http://, icy://, ftp://, tcp:// or
 * udp:// URLs (scheme in any letter case). The received bytes pass through a ring
 * buffer that absorbs network jitter: a read during a refill answers -104 (timeout),
 * which the player takes as "try again in the next step", and progress reports
 * (notification 121) tell the client of underflows and refills. HTTP and ICY reply
 * headers become "http/<name>" stream properties, ICY metadata "icy/<key>" properties.
 * Chunked HTTP bodies are decoded (ICY metadata inside them too).
 *
 * Settings, read from the decoder environment when an instance is created or opened
 * (times in milliseconds):
 * INPUT.STREAM.BUFFER-SIZE (131072), MAX-PACKET-SIZE (8192), HIGH-MARK (16384),
 * READ-TIMEOUT (100), MAX-ACCU (2048), FORCE-FILL-ZONE (2048);
 * NETWORK.HTTP.PROXY.HOSTNAME, PROXY.PORT (80), CUSTOM-HEADER (ending in CR LF).
 *
 * Deadlines, each named in the error it causes:
 * NETWORK.HTTP.CONNECT-TIMEOUT (30000) to connect; NETWORK.HTTP.READ-TIMEOUT (20000)
 * for each reply line and NETWORK.HTTP.HEADER-TIMEOUT (10000) and HEADER-MAX (65536
 * bytes) for the whole reply header; INPUT.STREAM.STALL-TIMEOUT (200 read time-outs,
 * 20000) without a byte; INPUT.STREAM.MIN-RATE (10, percent of the stream's bit rate;
 * 0 = off) over INPUT.STREAM.MIN-RATE-WINDOW (20000) of waiting reads.
 *
 * A stream ends without error at its Content-Length or last chunk (and for FTP and TCP
 * where the connection closes). Any other end (a close before the length, any close of
 * a live HTTP/ICY stream, a deadline) is an error with a text saying which, reported
 * once the buffered bytes have been read. A live stream is then connected again:
 * NETWORK.HTTP.RECONNECT-TRIES (5; 0 = never) tries, the first after
 * NETWORK.HTTP.RECONNECT-DELAY (1000), each later one after twice the delay before, at
 * most NETWORK.HTTP.RECONNECT-MAX-DELAY (10000); progress 24 announces each try and 25
 * its success.
 */
#ifndef SONVOX_MODULES_INPUT_NETWORK_SV_NETWORK_INPUT_H
#define SONVOX_MODULES_INPUT_NETWORK_SV_NETWORK_INPUT_H

#include "sonvox/engine/sv_module.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Entry point: fills a zeroed sv_input_module. Returns 0. */
int sv_network_input_register(void *descriptor);

/* The module's const record, listed in the table of built-in modules (input 1). */
extern const sv_builtin_module sv_network_input_module;

#ifdef __cplusplus
}
#endif

#endif
