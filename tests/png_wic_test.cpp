// The window's images as our PNG reader decodes them and as Windows' own imaging component does: the same pixels.
#include <gtest/gtest.h>

#include <windows.h>
#include <wincodec.h>

#include <cstdlib>
#include <vector>

#include "platform/program_resource.h"
#include "platform/ui/ui_png.h"

namespace {

// The resource's pixels as WIC decodes them, premultiplied BGRA; empty when WIC could not.
std::vector<uint32_t> DecodeWithWic(const void* bytes, size_t size, UINT* width, UINT* height)
{
    // Stays empty unless every step below succeeds, which is how the caller learns of a failure.
    std::vector<uint32_t> pixels;
    // The pointers start as null because the chain below stops at its first failure, and the
    // release loop must be able to tell which objects were created.
    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICBitmapSource* converted = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                   reinterpret_cast<void**>(&factory))) &&
        SUCCEEDED(factory->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(bytes)), DWORD(size))) &&
        SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) &&
        SUCCEEDED(WICConvertBitmapSource(GUID_WICPixelFormat32bppPBGRA, frame, &converted)) &&
        SUCCEEDED(converted->GetSize(width, height))) {
        // One 32-bit value a pixel, so a row is width * 4 bytes. Widening to size_t first keeps
        // the product from wrapping at 32 bits.
        pixels.resize(size_t(*width) * *height);
        if (FAILED(converted->CopyPixels(nullptr, *width * 4, UINT(pixels.size() * 4),
                                         reinterpret_cast<BYTE*>(pixels.data()))))
            pixels.clear();
    }
    // Runs after success and failure alike, releasing the last object obtained first.
    for (IUnknown* object : std::vector<IUnknown*>{converted, frame, decoder, stream, factory})
        if (object)
            object->Release();
    return pixels;
}

TEST(PngImage, WindowImagesDecodeAsWindowsDecodesThem)
{
    // COM has to be initialized on this thread before WIC's factory can be created.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    for (const int id : {103, 104, 105}) {
        const void* bytes = nullptr;
        size_t size = 0;
        ASSERT_TRUE(FindProgramResource("PNG", id, &bytes, &size)) << id;
        UINT width = 0, height = 0;
        const std::vector<uint32_t> expected = DecodeWithWic(bytes, size, &width, &height);
        // Without this check a failed WIC decode would leave no pixels to compare, and the loop
        // below would pass without testing anything.
        ASSERT_FALSE(expected.empty()) << id;
        CPngPixels ours;
        ASSERT_TRUE(DecodePng(bytes, size, &ours)) << id;
        ASSERT_EQ(int(width), ours.Width);
        ASSERT_EQ(int(height), ours.Height);
        // Both decoders give alpha in the top byte and blue in the lowest, so one shift picks the
        // same channel from each.
        for (size_t p = 0; p < expected.size(); ++p)
            for (int shift = 0; shift < 32; shift += 8) // premultiplying may round a channel either way
                ASSERT_LE(std::abs(int((expected[p] >> shift) & 0xFF) - int((ours.Pixels[p] >> shift) & 0xFF)), 1)
                    << "image " << id << ", pixel " << p;
    }
    CoUninitialize();
}

} // namespace
