#pragma once
// Sounds of the sound engine's bank: effects held in an OpenAL buffer, and music, which only keeps
// its path until the music player reads the file.

#include <cstdint>

class SoundResource {
public:
    static constexpr int kTypeBuffer = 1;
    static constexpr int kTypeMusic = 2;

    SoundResource() = default;
    SoundResource(const SoundResource&) = delete;
    SoundResource& operator=(const SoundResource&) = delete;

    // Replaces the owned copy of the path.
    virtual void SetName(const char* path);
    virtual const char* GetName() const { return mpName ? mpName : ""; }
    virtual int GetType() const = 0;
    virtual int GetFormat() const { return mnFormat; }
    virtual uint32_t GetSize() const { return mnSize; }
    virtual uint32_t GetFrequency() const { return mnFrequency; }
    virtual uint32_t GetBuffer() const { return mnBuffer; }
    virtual ~SoundResource();

protected:
    char* mpName = nullptr;
    int mnFormat = 0;         // OpenAL format code
    uint32_t mnSize = 0;      // bytes of sample data
    uint32_t mnFrequency = 0; // Hz
    uint32_t mnBuffer = 0;    // OpenAL buffer name
};

// A WAV effect. Setting the name loads the file into a new OpenAL buffer; a file that cannot be
// read or is not 8- or 16-bit PCM leaves buffer 0, which plays as silence.
class SoundBufferResource : public SoundResource {
public:
    explicit SoundBufferResource(const char* path) { SetName(path); }
    ~SoundBufferResource() override { DeleteBuffer(); }

    void SetName(const char* path) override;
    int GetType() const override { return kTypeBuffer; }

private:
    void Load();
    void DeleteBuffer();
};

class MusicResource : public SoundResource {
public:
    explicit MusicResource(const char* path) { SetName(path); }
    int GetType() const override { return kTypeMusic; }
};
