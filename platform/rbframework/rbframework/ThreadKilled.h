// The unwinding of a killed thread run. Not a std::exception: nothing but
// the run's own start catches it.
#pragma once

namespace rb {

struct ThreadKilled {};

}  // namespace rb
