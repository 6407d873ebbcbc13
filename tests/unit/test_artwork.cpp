// The wizard's pictures as the setup loads them from its own module (the
// tests link the same resource objects): their sizes, the chooser's white
// background, both sizes of each icon, the watermark the sheet is given, and
// the same pictures in a setup made by the setup builder.
#include "support.h"
#include "resources/resource.h"
#include "wizard/wizard.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
struct Picture {
    int width = 0, height = 0;
    std::vector<COLORREF> pixels; // top row first
    COLORREF at(int x, int y) const { return pixels[y * width + x]; }
};

// The pixels of a bitmap as RGB values; width 0 when they cannot be read.
Picture readPicture(HBITMAP bitmap)
{
    Picture picture;
    BITMAP info;
    if (!bitmap || !GetObjectA(bitmap, sizeof info, &info))
        return picture;
    BITMAPINFO format = {};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = info.bmWidth;
    format.bmiHeader.biHeight = -info.bmHeight;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    std::vector<DWORD> bits(info.bmWidth * info.bmHeight);
    HDC screen = GetDC(0);
    int rows = GetDIBits(screen, bitmap, 0, info.bmHeight, bits.data(), &format, DIB_RGB_COLORS);
    ReleaseDC(0, screen);
    if (rows != info.bmHeight)
        return picture;
    picture.width = info.bmWidth;
    picture.height = info.bmHeight;
    for (DWORD bgr : bits)
        picture.pixels.push_back(RGB((bgr >> 16) & 0xFF, (bgr >> 8) & 0xFF, bgr & 0xFF));
    return picture;
}

Picture loadPicture(const char* name)
{
    HBITMAP bitmap = LoadBitmapA(GetModuleHandleA(0), name);
    Picture picture = readPicture(bitmap);
    if (bitmap)
        DeleteObject(bitmap);
    return picture;
}

const COLORREF white = RGB(255, 255, 255);

const struct {
    const char* name;
    int width, height, chooser;
} bitmaps[] = {
    {MAKEINTRESOURCEA(IDB_WATERMARK_RU), 344, 180, 0},
    {MAKEINTRESOURCEA(IDB_WATERMARK_EN), 344, 100, 0},
    {"FOPENED", 18, 18, 1},
    {"FCLOSED", 18, 18, 1},
    {"DR_UNK", 16, 18, 1},
    {"DR_NRD", 16, 18, 1},
    {"DR_REM", 16, 18, 1},
    {"DR_HDD", 16, 18, 1},
    {"DR_NET", 16, 18, 1},
    {"DR_CDR", 16, 18, 1},
    {"DR_RAM", 16, 18, 1},
};

std::string nameOf(const char* name)
{
    return IS_INTRESOURCE(name) ? std::to_string((UINT_PTR)name) : std::string(name);
}

// The bytes of a resource, empty when the module has none of that name.
std::string resourceBytes(HMODULE module, const char* name, const char* type)
{
    HRSRC found = FindResourceA(module, name, type);
    const char* bytes = found ? (const char*)LockResource(LoadResource(module, found)) : 0;
    return bytes ? std::string(bytes, SizeofResource(module, found)) : std::string();
}
} // namespace

TEST(Artwork, BitmapsHaveTheirSizesAndTheChooserOnesAWhiteBackground)
{
    for (const auto& c : bitmaps) {
        SCOPED_TRACE(nameOf(c.name));
        Picture picture = loadPicture(c.name);
        ASSERT_EQ(picture.width, c.width);
        ASSERT_EQ(picture.height, c.height);
        if (!c.chooser)
            continue;
        // White is drawn as transparent: the corners are background, and
        // a good part of the picture is something else.
        EXPECT_EQ(picture.at(0, 0), white);
        EXPECT_EQ(picture.at(c.width - 1, 0), white);
        EXPECT_EQ(picture.at(0, c.height - 1), white);
        EXPECT_EQ(picture.at(c.width - 1, c.height - 1), white);
        size_t drawn = 0;
        for (COLORREF colour : picture.pixels)
            drawn += colour != white;
        EXPECT_GT(drawn, picture.pixels.size() / 4);
    }
}

// Each icon loads at 32 x 32 and its file carries a 16 x 16 image of its own
// (not one scaled down by the loader).
TEST(Artwork, IconsCarryBothSizes)
{
    HINSTANCE module = GetModuleHandleA(0);
    for (int id : {IDI_WORKING, IDI_READY}) {
        SCOPED_TRACE(id);
        HICON standard = LoadIconA(module, MAKEINTRESOURCEA(id));
        ASSERT_TRUE(standard);
        DestroyIcon(standard);
        HICON icon = (HICON)LoadImageA(module, MAKEINTRESOURCEA(id), IMAGE_ICON, 32, 32, 0);
        ASSERT_TRUE(icon);
        ICONINFO info;
        ASSERT_TRUE(GetIconInfo(icon, &info));
        Picture colour = readPicture(info.hbmColor);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
        EXPECT_EQ(colour.width, 32);
        EXPECT_EQ(colour.height, 32);

        HRSRC group = FindResourceA(module, MAKEINTRESOURCEA(id), RT_GROUP_ICON);
        ASSERT_TRUE(group);
        BYTE* directory = (BYTE*)LockResource(LoadResource(module, group));
        ASSERT_TRUE(directory);
        for (int size : {16, 32}) {
            int image = LookupIconIdFromDirectoryEx(directory, TRUE, size, size, LR_DEFAULTCOLOR);
            HRSRC entry = FindResourceA(module, MAKEINTRESOURCEA(image), RT_ICON);
            ASSERT_TRUE(entry) << size;
            const BITMAPINFOHEADER* header = (const BITMAPINFOHEADER*)LockResource(LoadResource(module, entry));
            ASSERT_TRUE(header);
            EXPECT_EQ(header->biWidth, size);
            EXPECT_EQ(header->biHeight, 2 * size); // colour and mask
        }
    }
}

// The sheet's watermark: the picture in the top-left corner of 1500 x 180,
// the rest in its top-left colour. The picture's own right edge (and the
// bottom one of the shorter English picture) is that colour too, so no seam
// shows where the fill begins.
TEST(Artwork, WatermarkFillsTheSheetWidthWithoutASeam)
{
    for (int id : {IDB_WATERMARK_EN, IDB_WATERMARK_RU}) {
        SCOPED_TRACE(id);
        Picture picture = loadPicture(MAKEINTRESOURCEA(id));
        ASSERT_EQ(picture.width, 344);
        const COLORREF background = picture.at(0, 0);
        for (int y = 0; y < picture.height; y++)
            ASSERT_EQ(picture.at(picture.width - 1, y), background) << "right edge, row " << y;
        if (picture.height < 180) {
            for (int x = 0; x < picture.width; x++)
                ASSERT_EQ(picture.at(x, picture.height - 1), background) << "bottom edge, column " << x;
        }

        HBITMAP made = guiMakeWatermark(GetModuleHandleA(0), id, 1500, 180);
        Picture sheet = readPicture(made);
        if (made)
            DeleteObject(made);
        ASSERT_EQ(sheet.width, 1500);
        ASSERT_EQ(sheet.height, 180);
        EXPECT_EQ(sheet.at(1000, 150), background);
        EXPECT_EQ(sheet.at(1499, 0), background);
        EXPECT_EQ(sheet.at(100, 179), picture.height < 180 ? background : picture.at(100, 179));
        size_t figure = 0, same = 0;
        for (int y = 0; y < picture.height; y++)
            for (int x = 0; x < picture.width; x++)
                if (picture.at(x, y) != background) {
                    figure++;
                    same += sheet.at(x, y) == picture.at(x, y);
                }
        EXPECT_GT(figure, 1000u); // an emblem and a word mark, not a plain field
        EXPECT_EQ(same, figure);
    }
}

// The setup builder links every resource of the kit: a setup made with it
// carries the same pictures as the program built here.
TEST(Artwork, BuiltSetupCarriesThePictures)
{
    HMODULE sample = LoadLibraryExA(besideTests("sample-setup.exe").c_str(), 0, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(sample);
    HMODULE self = GetModuleHandleA(0);
    for (const auto& c : bitmaps) {
        std::string own = resourceBytes(self, c.name, RT_BITMAP);
        ASSERT_FALSE(own.empty()) << nameOf(c.name);
        EXPECT_TRUE(resourceBytes(sample, c.name, RT_BITMAP) == own) << nameOf(c.name);
    }
    for (int id : {IDI_WORKING, IDI_READY}) {
        std::string own = resourceBytes(self, MAKEINTRESOURCEA(id), RT_GROUP_ICON);
        ASSERT_FALSE(own.empty()) << id;
        EXPECT_TRUE(resourceBytes(sample, MAKEINTRESOURCEA(id), RT_GROUP_ICON) == own) << id;
    }
    FreeLibrary(sample);
}
