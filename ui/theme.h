// The program's look: the purple "Amethyst Kamri" theme.
#pragma once

#include <QString>

class QApplication;

namespace dalv::ui {

inline constexpr const char* kThemeName = "Amethyst Kamri";

// Applies the named theme to the application. False (and the application
// keeps its default look) when the theme cannot be applied; `error` then
// says why.
bool applyTheme(QApplication& app, const QString& name, QString* error = nullptr);

}  // namespace dalv::ui
