// The loading thread's work and what it shares with the loading dialog:
// the data archive is decoded into memory and every entry handed on. The
// thread writes progress, error and, last of all, the done flag (a release
// store); the dialog reads the error only after it saw done (an acquire load).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace App {

// The archive's file name, relative to the current directory.
extern const char* const kPackedFileName;

extern std::atomic<float> g_loadProgress;  // 0..1
extern std::atomic<bool> g_loadDone;
extern std::string g_loadError;  // empty on success; read only after g_loadDone

// Receives each decoded entry (name as stored, bytes moved out).
using TMemoryFileSink = std::function<void(const std::string& name, std::vector<unsigned char>& bytes)>;

// Clears the shared state before a loading thread starts.
void resetLoading();

// The loading thread's body: decodes packedFile into a local map (progress
// into g_loadProgress), logs "Memory file = %s, size = %u bytes" and hands
// each entry to sink in the map's order; on failure sets g_loadError to
// "Couldn't find %s" or "Unable to decode packed file %s". Sets g_loadDone last.
void loadPackedFile(const std::string& packedFile, const TMemoryFileSink& sink);

}  // namespace App
