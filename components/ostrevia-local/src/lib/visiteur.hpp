// One visitor from several lambdas, for std::visit over the error variants.
#pragma once

namespace ostrevia_local {

template <class... F>
struct Cas : F... {
  using F::operator()...;
};
template <class... F>
Cas(F...) -> Cas<F...>;

}  // namespace ostrevia_local
