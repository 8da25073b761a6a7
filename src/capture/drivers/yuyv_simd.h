// Vector paths of YuyvToBgr, each built with its own instruction set and
// chosen at run time. Each converts whole steps from the start of the run
// and returns how many pixel pairs it did; the caller finishes the rest.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cap::simd {

std::size_t YuyvPairsSsse3(const std::uint8_t* in, std::uint8_t* out, std::size_t pairs);
std::size_t YuyvPairsAvx2(const std::uint8_t* in, std::uint8_t* out, std::size_t pairs);

}  // namespace cap::simd
