// The C heap keeps the memory a frame frees for the next frame (plain C++). Mesa's software
// rasteriser, the device under Wine, takes a frame's commands and fragment states from the heap in
// 64 KB blocks and frees them once the frame is rasterised; every draw after a change of state
// (and every draw inside an occlusion query, whose begin and end change the fragment program)
// stores a whole fragment state of about 32 KB there. With glibc's defaults the heap gave those
// blocks back to the kernel at the frame's end, and the next frame took every page again through
// a page fault: about 0.1 ms per lens flare's query, several times the draw itself. Kept, the
// blocks are reused without a fault.
#pragma once

#include <cstddef>

namespace Driver3D {

// The heap's bounds: freed memory at the top of the heap is given back to the kernel only past
// kTrimBytes (more than a frame frees: a rasteriser scene is flushed at 36 MB), and blocks
// smaller than kMapBytes come from the heap rather than from mappings of their own (a mapping is
// given back at its free). These are the bounds glibc itself moves to, at most, once it has seen
// large blocks freed; set here, they hold from the device's first frame.
//
// The trim bound holds for the main thread's arena only. glibc gives another thread that allocates
// an arena of its own, made of heaps of at most 64 MB whose free top never passes kTrimBytes: such
// an arena gives back only whole heaps, and keeps what it freed up to a heap's 64 MB, each arena
// for itself. Measured with glibc 2.36 by backend_dx9/bench/heap_retention_bench (resident memory
// after the frees less that before the allocations, 64 KB blocks each written, a process per
// measurement, defaults and these bounds alternated, medians of 5; the same with the blocks freed
// in either order), with the threads still alive, as the device's threads are for as long as the
// program runs: one thread other than the main one freeing 200 MB keeps 128.6 MB with these
// bounds, 64.8 MB with glibc's defaults; 8 threads each freeing 40 MB at once keep 321 MB with
// these bounds, 34.3 MB with the defaults. Once the threads have ended, glibc's defaults give
// nearly all of it back (1.1 MB and 2.1 MB kept) and these bounds keep 64.9 MB and 321 MB. A
// freed block goes back to the arena that gave it, so what counts is the thread that allocates.
// In a show, large blocks come from the device's draw calls, through the rasteriser. Under the
// program's scripts (WINE_D3D_CONFIG=csmt=0) the main thread makes them: the sample show took 720
// MB in blocks of 64 KB or more there, every other thread 1.7 MB (the loading thread frees what
// its decoding took before the device sets these bounds). With Wine's default command thread
// (csmt on) that thread ("wined3d_cs") makes them: 326 MB there, 372 MB on the main thread; its
// arena reached 23 MB, which these bounds keep for as long as the program runs, where glibc's
// defaults would give most of it back (a living thread's 40 MB above left 4.3 MB). So a show run
// with the command thread keeps up to 64 MB more than the defaults would for each thread that
// takes the rasteriser's blocks (128 MB against 64 MB for one thread freeing 200 MB).
//
// The main arena gives back its top only where its heap grows in place. Under Wine the heap's
// start is placed at random, and in about one start of four it lies just under address space Wine
// keeps: the heap cannot grow, glibc maps memory elsewhere for the arena instead, and gives none of
// that back at any bound. A frame's memory is then kept whole (as below the bound), and a frame
// past the bound stays too.
struct THeapRetention {
  static constexpr size_t kTrimBytes = size_t(64) << 20;
  static constexpr size_t kMapBytes = size_t(32) << 20;
};

// Sets the process's heap to the bounds above. False when the C library refuses them or has no
// such settings (not glibc); the heap then keeps its own.
bool keepFreedHeap();

}  // namespace Driver3D
