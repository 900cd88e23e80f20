#include "game/RequestBody.h"

#include <cstring>

#include "core/json/JsonWriter.h"
#include "game/PlayerRecord.h"

namespace RequestBody {
namespace {

class StringSink final : public QZ::Json::IByteSink {
public:
    bool Write(const void* data, uint32_t length) override {
        mText.append(static_cast<const char*>(data), length);
        return true;
    }
    char* Take() const {
        char* text = new char[mText.size() + 1];
        memcpy(text, mText.c_str(), mText.size() + 1);
        return text;
    }

private:
    std::string mText;
};

void WriteElement(QZ::Json::JsonWriter& writer, const char* playerId, const char* inventoryId, int64_t equipmentId) {
    writer.BeginObject();
    writer.WriteName("plid");
    writer.WriteString(playerId);
    writer.WriteName("invid");
    writer.WriteString(inventoryId);
    writer.WriteName("eqid");
    writer.WriteInteger(equipmentId);
    writer.EndObject();
}

}  // namespace

char* WriteEquipment(const char* teamId, const std::vector<PlayerRecord*>& changedPlayers,
                     const EquipmentSnapshot& snapshot) {
    StringSink sink;
    QZ::Json::JsonWriter writer;
    writer.SetSink(&sink);
    writer.SetFormatOption(QZ::Json::WriterFormat::kIndent, 0);
    writer.SetFormatOption(QZ::Json::WriterFormat::kLineEnd, 0);
    writer.BeginObject();
    writer.WriteName("tid");
    writer.WriteString(teamId ? teamId : "");
    writer.WriteName("eqlst");
    writer.BeginArray();
    for (const PlayerRecord* player : changedPlayers) {
        const auto before = snapshot.find(player->GetId());
        if (before != snapshot.end() && before->second) WriteElement(writer, player->GetId(), "-1", 0);
        if (const EquipmentRecord* now = player->GetEquipment())
            WriteElement(writer, player->GetId(), now->GetInventoryId(), now->mId);
    }
    writer.EndArray();
    writer.EndObject();
    return sink.Take();
}

}  // namespace RequestBody
