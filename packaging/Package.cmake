# The Debian package: `cmake --build <dir> --target package` (scripts/package.sh)
# makes <dir>/halvaro_<version>_<arch>.deb of what `install` puts under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halvaro)
set(CPACK_PACKAGE_VENDOR Halvaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Halvaro <packages@halvaro.fr>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "multiviewer and router of NDI video streams")
# CPack indents each line of the long description and writes " ." for an empty one.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Halvaro NDI Multiviewer shows, routes and generates NDI video streams on the
local network of a live-event control room, with a French interface: a
mosaic of up to 8 x 8 sources, a routing matrix of up to 16 NDI outputs with
scenes and fallbacks, OSC and HTTP remote control, and test patterns.

The package also holds halvaro-mire and halvaro-probe, which publish a test
pattern and receive a source from the command line, and the service unit
halvaro-router.service, which runs the router without a display.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://halvaro.fr/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# What the binaries load at run time and shlibdeps cannot see: the QML modules
# the interface imports, Qt's platform plugins, Qt's French texts and the fonts
# the screens use.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qml6-module-qtqml, qml6-module-qtqml-models, \
qml6-module-qtqml-workerscript, qml6-module-qtquick, qml6-module-qtquick-controls, \
qml6-module-qtquick-templates, qml6-module-qtquick-layouts, qml6-module-qtquick-window, \
qml6-module-qtquick-dialogs, qml6-module-qtquick-shapes, qml6-module-qt-labs-platform, \
qml6-module-qtmultimedia, qml6-module-qt-labs-folderlistmodel, qt6-qpa-plugins, \
qt6-translations-l10n, fonts-dejavu-core, fonts-symbola, \
fonts-noto-color-emoji")
# avahi-daemon: the mDNS engine that finds sources on other machines.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "avahi-daemon, libgl1-mesa-dri")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "liblo-tools, curl")
include(CPack)
