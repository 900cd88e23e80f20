#pragma once
// A text the server attaches to the login answer ("pm"), shown to the user in a popup.

class ServerMessage {
public:
    ServerMessage() = default;
    virtual ~ServerMessage() = default;

    void SetId(const char* text);
    void SetMessage(const char* text);
    void SetUpdate(bool update) { mbUpdate = update; }
    void SetEnd(bool end) { mbEnd = end; }
    const char* GetId() const { return mId; }
    const char* GetMessage() const { return mMessage; }
    // Shown to the script as "1" or "0".
    bool IsUpdate() const { return mbUpdate; }
    // Kept with the message; the game does not read it.
    bool IsEnd() const { return mbEnd; }

private:
    char mMessage[512] = {};
    char mId[45] = {};
    bool mbUpdate = false;
    bool mbEnd = false;
};
