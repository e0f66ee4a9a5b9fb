// The window's pages by the value of MainWindow.page, and the Files page's
// tabs by that of MainWindow.files_tab.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace torvi::app {

class Pages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Pages only names values.")

public:
    enum Page { Home = 0, Files = 1, Phone = 2, Features = 3, System = 4, Messages = 5, About = 6 };
    Q_ENUM(Page)

    enum FilesTab { OnPc = 0, OnPhone = 1 };
    Q_ENUM(FilesTab)
};

}  // namespace torvi::app
