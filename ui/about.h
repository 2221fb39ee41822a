// What the Help menu shows: the text of the About box, and where the user
// guide is.
#pragma once

#include <QString>

namespace dalv::ui {

// The About box's text (rich text): the program's name and version, the
// build, the licence, and each library with the version the program was
// built against and, where the library tells, the one it runs with.
QString aboutText();

// The installed user guide: ../share/doc/dalv54-setup/user-guide.html from
// the program's own folder. The build puts its copy at the same place
// relative to the programs and tests of the build tree.
QString defaultUserGuideFile();

}  // namespace dalv::ui
