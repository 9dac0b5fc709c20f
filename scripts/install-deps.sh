#!/usr/bin/env bash
# Installs every Debian package needed to build, test, package and run the tool
# (dpkg-dev for the package's dependencies, xvfb and x11-utils for the
# first-run measurement, poppler-utils to read the printed manuals back in the
# tests; the Qt SQL drivers for the station and line databases, and
# PostgreSQL 15 for the line database tests, which start servers of their
# own; zlib for Vector BLF logs, python3-can as the tests' and benchmarks'
# reference reader and writer of CAN logs, python3-canmatrix as the tests'
# reader of the DBC files orvane-cli dbc writes; libarchive for service
# bundles, which are tar.gz archives).
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
    build-essential cmake ninja-build pkg-config \
    qtbase5-dev qtbase5-dev-tools qttools5-dev qttools5-dev-tools \
    libqt5serialport5-dev libqt5serialbus5-dev libqt5serialbus5-plugins \
    libqt5svg5 qt5-qmake \
    libqt5sql5-sqlite libqt5sql5-psql postgresql-15 \
    libqcustomplot-dev \
    zlib1g-dev python3-can libarchive-dev \
    libbenchmark-dev \
    fonts-noto-cjk fonts-wqy-microhei \
    socat can-utils libsocketcan2 \
    dpkg-dev desktop-file-utils xvfb x11-utils poppler-utils \
    python3-canmatrix
