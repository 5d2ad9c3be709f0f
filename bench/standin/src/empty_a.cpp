// One empty unit of the stand-in core: the cost of a compile of nothing.
#include <cstddef>

extern "C" std::size_t tollgate_standin_a() { return 0; }
