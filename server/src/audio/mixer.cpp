#include "audio/mixer.hpp"

namespace torvi::mixer {

void restore_ducked_volume() {
    // Nothing lowers the volume yet, so there is nothing to give back.
}

}  // namespace torvi::mixer
