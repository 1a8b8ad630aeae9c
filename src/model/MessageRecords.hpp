// The service's message object as records: Message and the seventeen records nested in it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/UserRecords.hpp"

namespace palvero::detail {

// Declares the plain structs a service message is decoded into, nested the way the JSON is:
// Message holds DataClass, which holds Entities, which holds the users and groups concerned. Each
// record has a name, kRecordName, and a static read that fills it through a RecordReader; the
// forward declaration is enough because read takes the reader by reference. A std::optional field
// can tell an absent value from an empty one, while a plain field has no such state. The message
// readers take their values from here and supply defaults themselves.
class RecordReader;

/// The entity of "receiver": a user or a group, with the keys of both.
struct ReceiverEntity {
    static constexpr std::string_view kRecordName = "ReceiverEntity";
    // A user is identified by uid and a group by guid. Either may be empty here, as the struct
    // does not know which kind it holds.
    std::optional<std::string> uid;
    std::optional<std::string> link;
    // The one field here that is not optional, since users and groups both have a name.
    std::string name;
    std::optional<std::string> email;
    std::optional<std::string> avatar;
    std::optional<std::string> status;
    std::optional<std::string> guid;
    std::optional<std::string> type;
    std::optional<std::string> owner;
    std::optional<std::int64_t> createdAt;
    static void read(RecordReader& r, ReceiverEntity& out);
};

/// "sender": the sending user; its entity may be missing.
struct Sender {
    static constexpr std::string_view kRecordName = "Sender";
    // readCommonMessageFields moves this out to build the message's sender and then resets it, so
    // code that runs afterwards may find it empty even though the service sent it.
    std::optional<PersonCodable> entity;
    std::string entityType;
    static void read(RecordReader& r, Sender& out);
};

/// "receiver": the receiving user or group.
struct Receiver {
    static constexpr std::string_view kRecordName = "Receiver";
    // Not optional, unlike the sender's entity: once "receiver" is there, its entity is part of
    // it.
    ReceiverEntity entity;
    std::string entityType;
    static void read(RecordReader& r, Receiver& out);
};

/// "by": the user who acted.
struct By {
    struct ByEntity {
        static constexpr std::string_view kRecordName = "By.ByEntity";
        // Not optional, in contrast to the uid in OnEntity: whoever acted is known by uid.
        std::string uid;
        std::optional<std::string> link;
        std::optional<std::string> name;
        std::optional<std::string> email;
        std::optional<std::string> avatar;
        std::optional<std::string> status;
        std::optional<std::string> guid;
        std::optional<std::string> scope;
        // An integer rather than a bool, matching how the key is read.
        std::optional<std::int64_t> isBanned;
        std::optional<std::string> joinedAt;
        static void read(RecordReader& r, ByEntity& out);
    };
    static constexpr std::string_view kRecordName = "By";
    ByEntity entity;
    std::string entityType;
    static void read(RecordReader& r, By& out);
};

/// "for": the group an action is for.
struct For {
    struct ForEntity {
        static constexpr std::string_view kRecordName = "For.ForEntity";
        // Even the guid may be empty, so code using this group must check it first.
        std::optional<std::string> guid;
        std::optional<std::string> name;
        std::optional<std::string> type;
        std::optional<std::string> owner;
        std::optional<std::int64_t> createdAt;
        std::optional<std::string> groupDescription;
        static void read(RecordReader& r, ForEntity& out);
    };
    static constexpr std::string_view kRecordName = "For";
    ForEntity entity;
    std::string entityType;
    static void read(RecordReader& r, For& out);
};

/// "on": what an action was done to.
struct On {
    struct OnEntity {
        static constexpr std::string_view kRecordName = "On.OnEntity";
        // Every field of this entity is optional, because the target may be a user, with uid, or a
        // group, with guid.
        std::optional<std::string> uid;
        std::optional<std::string> guid;
        std::optional<std::string> scope;
        std::optional<std::int64_t> isBanned;
        std::optional<std::string> joinedAt;
        static void read(RecordReader& r, OnEntity& out);
    };
    static constexpr std::string_view kRecordName = "On";
    OnEntity entity;
    std::string entityType;
    static void read(RecordReader& r, On& out);
};

/// "entities": the users and groups a message concerns.
struct Entities {
    static constexpr std::string_view kRecordName = "Entities";
    // The common reading uses this one directly; for the receiver it goes back to the dictionary,
    // where it can apply the stricter user or group rules.
    std::optional<Sender> sender;
    std::optional<Receiver> receiver;
    std::optional<By> by;
    // Filled from the key "for", which cannot be a C++ name.
    std::optional<For> dataFor;
    std::optional<On> on;
    static void read(RecordReader& r, Entities& out);
};

/// "data" of a message.
struct DataClass {
    /// One element of "attachments".
    struct Attachment {
        static constexpr std::string_view kRecordName = "DataClass.Attachment";
        std::optional<std::string> name;
        std::optional<std::string> fileExtension;
        std::optional<std::string> mimeType;
        std::optional<std::string> url;
        static void read(RecordReader& r, Attachment& out);
    };
    /// "extras"."scope": a member's change of scope.
    struct Scope {
        static constexpr std::string_view kRecordName = "DataClass.Scope";
        // The trailing underscore avoids the C++ keyword.
        std::optional<std::string> new_;  // key "new"
        std::optional<std::string> old;
        static void read(RecordReader& r, Scope& out);
    };
    /// "extras": further facts of an action.
    struct Extras {
        static constexpr std::string_view kRecordName = "DataClass.Extras";
        // Optional inside an optional "extras", so both levels need a check before use.
        std::optional<Scope> scope;
        static void read(RecordReader& r, Extras& out);
    };

    static constexpr std::string_view kRecordName = "DataClass";
    std::optional<std::string> text;
    std::optional<std::string> resource;
    // Absent for a message without entities; check it before reaching for the sender or receiver
    // within.
    std::optional<Entities> entities;
    std::optional<std::string> url;
    std::optional<std::string> action;
    // An absent list and an empty one are different states: the optional is empty in the first
    // case and holds an empty vector in the second.
    std::optional<std::vector<Attachment>> attachments;
    std::optional<Extras> extras;
    // The muid that readCommonMessageFields gives the message, when asked to; Message has a field
    // of the same name.
    std::optional<std::string> muid;
    static void read(RecordReader& r, DataClass& out);
};

/// One element of "receipts"."data".
struct Receipt {
    static constexpr std::string_view kRecordName = "Receipt";
    // Not used when receipts are built; they take the id of the message they belong to.
    std::optional<std::string> messageId;
    // Records without a recipient are skipped, both when receipts are built and when just the
    // times are applied.
    std::optional<PersonCodable> recipient;
    std::optional<double> deliveredAt;
    // Decides the receipt type: a value above 0 makes it a read receipt, while absent or 0 makes
    // it a delivered one.
    std::optional<double> readAt;
    static void read(RecordReader& r, Receipt& out);
};

/// "receipts": the receipts of the message's recipients.
struct ReceiptData {
    static constexpr std::string_view kRecordName = "ReceiptData";
    // A plain vector, so no receipts means an empty list, for which the builders return at once.
    std::vector<Receipt> data;
    static void read(RecordReader& r, ReceiptData& out);
};

/// "myReceipt": the logged-in user's own times.
struct MyReceipt {
    static constexpr std::string_view kRecordName = "MyReceipt";
    // Becomes the message's delivered-to-me time when there is no "receipts" record; absent counts
    // as 0.
    std::optional<double> deliveredAt;
    std::optional<double> readAt;
    static void read(RecordReader& r, MyReceipt& out);
};

/// The message object itself.
struct Message {
    static constexpr std::string_view kRecordName = "Message";
    // Kept as text. parseDecimalInt64 converts it, so "42" gives 42, and an absent id is treated
    // as "0" and refused.
    std::optional<std::string> id;
    std::optional<std::string> sender;
    // "user" and "group" are the texts the common reading recognizes; the receiver entity and the
    // receipts depend on it.
    std::optional<std::string> receiverType;
    std::optional<std::string> receiver;
    std::optional<std::string> category;
    std::optional<std::string> type;
    // Not optional, so readers use record.data without a check; the fields inside it still need
    // one.
    DataClass data;
    // An integer, whereas the other times of the message are doubles.
    std::optional<std::int64_t> sentAt;
    // Takes precedence over myReceipt: when both are present, myReceipt is not looked at.
    std::optional<ReceiptData> receipts;
    std::optional<MyReceipt> myReceipt;
    std::optional<double> deliveredAt;
    std::optional<double> readAt;
    // A first value for the time, which a receipt or myReceipt may replace later in the common
    // reading.
    std::optional<double> deliveredToMeAt;
    std::optional<double> readByMeAt;
    std::optional<std::string> deletedBy;
    std::optional<double> deletedAt;
    std::optional<std::string> editedBy;
    std::optional<double> editedAt;
    std::optional<double> updatedAt;
    // The top-level muid, decoded but not used by the common reading, which takes the one in data.
    std::optional<std::string> muid;
    std::optional<std::string> conversationId;
    // Text like id, but here absent or non-numeric simply gives the message parent 0.
    std::optional<std::string> parentId;
    std::optional<std::int64_t> replyCount;
    static void read(RecordReader& r, Message& out);
};

}  // namespace palvero::detail
