#pragma once
// The game's texts in the device's language, from "MainBundle/locale/" in the bundle: the index
// "string.idx" maps the hash of a text id to a string number, and the language's "%s.loc" file
// holds the texts by number. One process-wide language slot, loaded once; main thread only.

#include <cstdint>

class ICoreAllocator;

// What localisation needs of the game application, which installs itself as the host once it holds
// the device module: the device's language, and the allocator it was initialised with (the text
// file is loaded into it). Without a host the language is unknown (English) and the default
// allocator is used.
class ILocalizationHost {
public:
    virtual ~ILocalizationHost() = default;
    // The device module's language ("fr", "pt-PT"...); null or empty when unknown.
    virtual const char* GetDeviceLanguage() = 0;
    virtual ICoreAllocator* GetAllocator() = 0;
};

class Localization {
public:
    // Created on the first call and never deleted; never null.
    static Localization* Instance();

    // Reads the index and the text file of the device language's table name: 0, or -1 (reading
    // nothing) when the slot was loaded already.
    static int32_t Load();
    // Frees the loaded texts, so that the next Load reads the bundle again (a process that starts
    // the game over another bundle).
    static void Unload();
    // The text of the id, pointing into the loaded file; null before Load, without a text file, or
    // for an id without a text.
    const char* GetString(const char* id) const;
    // "fr", "es", "it", "de" or "pt" when the device language is exactly one of them (the device's
    // own text is returned), else "en".
    static const char* GetLanguageCode();
    // The table name of a device language: "FRE_FR", "SPA_ES", "GER_DE", "ITA_IT", "POR_BR", or
    // "ENG_US" for anything else.
    static const char* GetLanguageName(const char* language);

    // Null removes the host. The host must outlive its installation.
    static void SetHost(ILocalizationHost* host);

private:
    Localization() = default;
};

// Reads folder + "/" + name into a block of the game application's allocator (the host's), preceded
// by its 4-byte size; returns the address after the size word, or null. The caller frees the block
// through the same allocator.
void* LoadFileToMemory(const char* folder, const char* name);
