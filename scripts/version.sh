#!/bin/sh
# Prints Brovelta's version, a.b.c.d, from the one line of
# src/program/version.h that holds it.
sed -n 's/^#define BROVELTA_FILEVERSION \([0-9]*\), \([0-9]*\), \([0-9]*\), \([0-9]*\)$/\1.\2.\3.\4/p' \
  "$(dirname "$0")/../src/program/version.h"
