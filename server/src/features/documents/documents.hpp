// The program's documents the window opens: the licence, the third-party
// notices and the folder of the phone's log captures; and whether the window
// comes up when a phone connects.
#pragma once

#include "features/desktop_services.hpp"
#include "features/unit.hpp"
#include "update/appupdate.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace torvi::features {

class Answers;

class DocumentsFeature : public Feature {
public:
    void attach(Registry& routes, CoreAccess& core) override;

    // The program's documents: the folders they are looked for in, and what
    // opens the file found or the address that stands in for it, never
    // waited for on the core's thread. Tests swap them.
    std::vector<std::filesystem::path> document_folders = appupdate::document_folders();
    std::function<void(const std::string&, answer::Reply)> open_document = open_text_or_report;

private:
    void show_document(std::uint8_t which);

    CoreAccess* core_ = nullptr;
    Answers* answers_ = nullptr;
};

}  // namespace torvi::features
