// The device wrapper that stands between the D3DX mesh builders and the
// backend's Direct3D 9 device while the translate gizmo makes its meshes: it
// forwards every operation to the real device (AddRef and Release included,
// so it has no reference count of its own) and watches CreateQuery. A
// support check (CreateQuery with a null out-pointer) still makes a query,
// into the wrapper's temporary; those queries are the wrapper's to release,
// and only those, each once. Devices and queries are opaque pointers here.
#pragma once

// Set-up: the real device (an IDirect3DDevice9); returns the wrapper to hand
// to the builders in its place. Forgets the temporaries of an earlier use.
void* beginDeviceWrapper(void* realDevice);
// Clean-up: releases the queries made into the temporary since the set-up;
// returns how many.
int endDeviceWrapper();
