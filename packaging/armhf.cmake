# Cross build for the station's board (ARMv7, Debian armhf) with Debian's
# cross toolchain (crossbuild-essential-armhf) and the :armhf development
# packages. Test programs run under qemu-arm.
#
# ESTACAO_ARMHF_EXTRA: a folder with development files unpacked from .deb
# packages that cannot be installed beside their amd64 twins (MariaDB
# Connector/C); its lib/pkgconfig is searched first.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
# The armhf C library of the multiarch packages (libc6:armhf), with which the
# :armhf libraries were built; the cross toolchain's own copy under
# /usr/arm-linux-gnueabihf may be an older release, and threads crash with it.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /)

# Libraries and their CMake and pkg-config files from the armhf multiarch folders only.
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu/cmake)

set(ESTACAO_ARMHF_EXTRA "$ENV{ESTACAO_ARMHF_EXTRA}" CACHE PATH "unpacked armhf development files")
set(_pc "/usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig")
if(ESTACAO_ARMHF_EXTRA)
  set(_pc "${ESTACAO_ARMHF_EXTRA}/lib/pkgconfig:${_pc}")
endif()
set(ENV{PKG_CONFIG_LIBDIR} "${_pc}")
set(ENV{PKG_CONFIG_PATH} "")

set(ESTACAO_DEB_ARQUITETURA armhf CACHE STRING "Debian architecture of the package")
