#include "backend_dx9/tests/backend_fixture.h"
int main() { return WineCheck::finish(); }
