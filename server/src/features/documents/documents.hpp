// The program's documents the window opens: the licence, the third-party
// notices and the folder of the phone's log captures; and whether the window
// comes up when a phone connects.
#pragma once

#include "features/unit.hpp"

namespace torvi::features {

class AnswersFeature;

class DocumentsFeature : public Feature {
public:
    void attach(Registry& routes, CoreAccess& core) override;

private:
    void open_document(std::uint8_t which);

    CoreAccess* core_ = nullptr;
    AnswersFeature* answers_ = nullptr;
};

}  // namespace torvi::features
