#pragma once
// Buffers of tens of megabytes are written once and thrown away, often in a
// fresh process: each of their 4 KiB pages costs a fault when first written,
// many microseconds each on a virtual machine. Asking for huge pages makes it
// one fault per 2 MiB where the system allows it.
#include <cstddef>

namespace marlinde {

// Advises the kernel to back the whole 2 MiB pages within [data, data + size)
// with huge pages. A hint only: nothing changes where the system has them off
// or none to give, or on another platform.
void advise_huge_pages(void* data, std::size_t size);

}  // namespace marlinde
