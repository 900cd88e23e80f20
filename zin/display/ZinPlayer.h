#pragma once
// The runtime's public movie interface: the per-frame update (time turned into whole frames of the
// movie on _level0), the replay and recording of input, named calls into scripts, variable reads
// and the movie size. Every entry takes the runtime lock.

#include <cstddef>
#include <cstdint>

// The runtime clock in milliseconds: getTimer and the time stamp of recorded input.
extern int32_t gZinRuntimeClock;

// One displayed frame: timers, timelines, actions, input and loads for each whole frame interval
// of _level0's movie. With input playback running, `elapsed` counts playback frames.
void ZinUpdate(int32_t elapsed, uint32_t levelMask);
// Runs the frames the elapsed time makes; whether one ran.
bool ZinAdvanceTime(int32_t elapsed, uint32_t levelMask);

// Replays a recorded input stream (not copied: it must outlive the playback); null stops.
void ZinStartInputPlayback(const uint8_t* stream, size_t size);
bool ZinInputPlaybackRunning();

// Calls the function the name reads as from the target path (null: _level0) with the texts as
// string arguments; with a buffer, the result's text cut to the capacity. More than 32 arguments
// are refused (nothing is called and the buffer is empty).
void ZinCallFunction(const char* name, char* buffer, size_t capacity, const char* targetPath, int32_t count, ...);
// The variable's text (a missing one reads as undefined) cut to the capacity.
void ZinGetVariableAsString(const char* path, char* buffer, size_t capacity);
// The size of _level0's movie; 0 x 0 while level 0 holds none; nothing written without levels.
void ZinGetMovieSize(int32_t* width, int32_t* height);
