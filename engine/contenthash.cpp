#include "engine/contenthash.h"

// The header alone, every function inline: no library to link, on any system.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace hv {

struct TContentHasher::TState {
  XXH3_state_t State;
};

uint64_t HashBytes(const void* data, size_t size) { return XXH3_64bits(data, size); }

TContentHasher::TContentHasher() : FState(std::make_unique<TState>()) { Reset(); }

TContentHasher::~TContentHasher() = default;

void TContentHasher::Reset() { XXH3_64bits_reset(&FState->State); }

void TContentHasher::Update(const void* data, size_t size) { XXH3_64bits_update(&FState->State, data, size); }

uint64_t TContentHasher::Finish() const { return XXH3_64bits_digest(&FState->State); }

}  // namespace hv
