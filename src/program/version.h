// Brovelta's identity, in one place for every build: the resource script
// (Brovelta.rc) reads it on the platform the program was made for, and the
// Linux build registers the same values with the window layer.
#ifndef BROVELTA_VERSION_H
#define BROVELTA_VERSION_H

// The version is these four numbers, written here alone; the build and the
// packages read this line (scripts/version.sh), and the text is made from it.
#define BROVELTA_FILEVERSION 1, 0, 1, 12
#define BROVELTA_PRODUCTVERSION BROVELTA_FILEVERSION
#define BROVELTA_DOTTED_(a, b, c, d) #a "." #b "." #c "." #d
#define BROVELTA_DOTTED(numbers) BROVELTA_DOTTED_(numbers)
#define BROVELTA_FILEVERSION_STR BROVELTA_DOTTED(BROVELTA_FILEVERSION)
// The text differs from the fixed product version; both are kept as issued.
#define BROVELTA_PRODUCTVERSION_STR "1.0.0.0"
#define BROVELTA_NAME_STR "Brovelta"
#define BROVELTA_COMMENTS_STR "https://brovelta.example.org/"
// Spanish (Spain), code page 1252.
#define BROVELTA_LANGUAGE 0x0C0A
#define BROVELTA_CODEPAGE 1252

#endif
