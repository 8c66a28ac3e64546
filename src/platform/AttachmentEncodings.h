#pragma once
// The encodings a document's attachments can be sent in, shared by the
// document and the encoders. Each value is the index of its item in the
// window's encoding pop-up and the number the document file stores.

enum class AttachmentEncoding : int {
    Base64 = 0,
    UUEncode = 1,
    MacBinary = 2,
    BinHex = 3,
    AppleSingle = 4,
    AppleDouble = 5, ///< the header file; the data fork is sent as it is
};
