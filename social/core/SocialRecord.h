#pragma once
// Helpers shared by the social module's record classes: equality by fields, lists of records.

#include <memory>
#include <string_view>
#include <vector>

#include "platform/foundation/value/Value.h"

namespace QZ::Social {

// The base of records compared by their fields (a defaulted operator== in each class): the
// platform's root object holds no field of its own.
class FieldRecord : public QZ::Platform::Foundation::Object {
public:
    bool operator==(const FieldRecord&) const { return true; }
};

// Field equality for records that define operator==; another class is never equal.
template <class T>
bool SameRecord(const T& self, const QZ::Platform::Foundation::Object& other) {
    if (std::string_view(other.className()) != self.className()) return false;
    return self == static_cast<const T&>(other);
}

// Two lists of records, element by element by their fields.
template <class T>
bool SameRecords(const std::vector<std::shared_ptr<T>>& a, const std::vector<std::shared_ptr<T>>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        if (!a[i] || !b[i] || !a[i]->isEqual(*b[i])) return false;
    }
    return true;
}

// New records copied from each element.
template <class T>
std::vector<std::shared_ptr<T>> CloneRecords(const std::vector<std::shared_ptr<T>>& list) {
    std::vector<std::shared_ptr<T>> copy;
    copy.reserve(list.size());
    for (const auto& element : list)
        copy.push_back(element ? std::make_shared<T>(*element) : nullptr);
    return copy;
}

// An archived array of records of one class, as the list's elements; other elements are left out.
template <class T>
std::vector<std::shared_ptr<T>> RecordsFromValue(const QZ::Platform::Foundation::Value& value) {
    std::vector<std::shared_ptr<T>> list;
    if (!value.IsArray()) return list;
    for (const auto& element : value.GetArray())
        if (auto record = element.As<T>(T::kClassName)) list.push_back(std::move(record));
    return list;
}

template <class T>
QZ::Platform::Foundation::Value RecordsToValue(const std::vector<std::shared_ptr<T>>& list) {
    QZ::Platform::Foundation::Array array;
    array.reserve(list.size());
    for (const auto& element : list) array.emplace_back(element);
    return QZ::Platform::Foundation::Value(std::move(array));
}

}  // namespace QZ::Social
