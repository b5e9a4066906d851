// One owner for every C handle: a unique_ptr whose deleter is the library's own release
// function, named in the type (in the manner of Chromium's ScopedGeneric). Move-only; the handle
// is released exactly once, and never when null.
//
//   using Zip = Dono<zip_t, zip_discard>;
//   Zip z(zip_open(...));
//   if (zip_close(z.get()) == 0) z.release();  // a call that frees the handle itself on success
#pragma once

#include <memory>

namespace tolvik {

template <auto Libera>
struct LiberaCom {
  template <class T>
  void operator()(T* p) const noexcept {
    Libera(p);
  }
};

template <class T, auto Libera>
using Dono = std::unique_ptr<T, LiberaCom<Libera>>;

}  // namespace tolvik
