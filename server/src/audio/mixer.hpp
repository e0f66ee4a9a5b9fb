#pragma once

namespace torvi::mixer {

// Gives back the volume a phone call lowered, when it is still lowered.
void restore_ducked_volume();

}  // namespace torvi::mixer
