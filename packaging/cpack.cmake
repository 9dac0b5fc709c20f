# The Debian package: cpack -G DEB in the build folder gives orvane_<version>_<arch>.deb.
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VENDOR "Orvane")
set(CPACK_PACKAGE_CONTACT "Orvane maintainers <orvane@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Test and service tool for UAV radars")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Identifies UAV altimeter and obstacle-avoidance radars connected through a USB-CAN\n"
  "adapter or a serial port, shows their live output as plots, runs the shipment test,\n"
  "reads and changes their settings and updates their firmware. Includes orvane-sim,\n"
  "a simulated radar for trying the tool without one.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries linked by the programs come from dpkg-shlibdeps; what Qt loads at
# run time it cannot see, so that is listed: the CAN bus plugins, and the SQL
# drivers of the station database (every verdict is committed there) and of a
# line's PostgreSQL database (only with --line, hence a recommendation).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt5serialbus5-plugins, libqt5sql5-sqlite")
# Chinese texts need a CJK font; Help and Version open the documents with xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-noto-cjk | fonts-wqy-microhei, xdg-utils, libqt5sql5-psql")

include(CPack)
