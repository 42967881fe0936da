// The sound library interface the show's music code calls: MP3 streams on a
// sound device, with the call names, arguments, results and error codes of
// the platform's usual sound library. Decoding is done by libmpg123; the
// output is the Win32 wave output in the program (a thread of the layer's own
// mixes every playing stream) and the no-sound device everywhere.
// Plain C++: both the core and the platform world include this header.
#pragma once

#include <cstdint>

// The integer types of the Windows headers (same definitions, so the two
// headers may meet in one file).
typedef unsigned int DWORD;
typedef int BOOL;
typedef uint64_t QWORD;
typedef DWORD HSTREAM;

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

// Error codes read by BASS_ErrorGetCode (per calling thread).
enum : int {
  BASS_OK = 0,
  BASS_ERROR_MEM = 1,        // out of memory
  BASS_ERROR_FILEOPEN = 2,   // the file could not be opened or read
  BASS_ERROR_DRIVER = 3,     // no device driver (no wave output device)
  BASS_ERROR_HANDLE = 5,     // unknown or freed handle
  BASS_ERROR_FORMAT = 6,     // the device refuses the format
  BASS_ERROR_INIT = 8,       // no device initialised
  BASS_ERROR_START = 9,      // the output is stopped (BASS_Start starts it)
  BASS_ERROR_ALREADY = 14,   // the device is initialised already
  BASS_ERROR_ILLPARAM = 20,  // an invalid argument
  BASS_ERROR_DEVICE = 23,    // an invalid device number
  BASS_ERROR_DECODE = 38,    // a decoding channel cannot be played
  BASS_ERROR_FILEFORM = 41,  // not an MP3 stream
  BASS_ERROR_ENDED = 45,     // a decoding channel has no more data
  BASS_ERROR_UNKNOWN = -1,
};

// Stream flags.
enum : DWORD {
  BASS_STREAM_PRESCAN = 0x20000,  // scan the whole file once: exact length
  BASS_STREAM_DECODE = 0x200000,  // not played: data read by BASS_ChannelGetData
};

// Channel states (BASS_ChannelIsActive) and position modes.
enum : DWORD {
  BASS_ACTIVE_STOPPED = 0,
  BASS_ACTIVE_PLAYING = 1,
  BASS_POS_BYTE = 0,
};

// Opens the sound output: device -1 is the default device, 0 the no-sound
// device (always there: streams decode and advance in real time, silently),
// 1.. the wave output devices. The output is 16-bit stereo at freq and is
// started. flags and guid are not used; win is the caller's window (unused).
// One device at a time: a second init fails with BASS_ERROR_ALREADY.
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* guid);
// The error code of the calling thread's last call (BASS_OK after a success).
int BASS_ErrorGetCode();
// Starts the output again after BASS_Stop.
BOOL BASS_Start();
// Halts the output: every playing stream stops where it is.
BOOL BASS_Stop();
// Releases the device; every stream on it is freed.
BOOL BASS_Free();

// A stream on an MP3 file (mem FALSE: file is a file name, the stream's data
// is the file from byte offset on, length bytes or 0 for all) or on memory
// (mem TRUE: length bytes at file; offset is not used). Returns 0 on failure.
HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags);
BOOL BASS_StreamFree(HSTREAM handle);

// Plays a stream (restart FALSE: from where it stopped; TRUE: from its start).
BOOL BASS_ChannelPlay(DWORD handle, BOOL restart);
// Stops a stream; its position is kept.
BOOL BASS_ChannelStop(DWORD handle);
DWORD BASS_ChannelIsActive(DWORD handle);
// Length and position in bytes of the decoded data (16-bit samples, the
// stream's channels); (QWORD)-1 on failure.
QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode);
QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode);
// Reads decoded data of a BASS_STREAM_DECODE stream; bytes read or (DWORD)-1
// (BASS_ERROR_ENDED once all data was read).
DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length);
