#pragma once
// The key filter of the address entry fields (sender and reply-to address):
// a typed key that cannot belong to an address is dropped without a sound.
// Pasted or programmatically set text is not filtered; shortcuts such as
// paste pass.

class QLineEdit;

/// Filters the keys typed into `field` for as long as the field lives.
void FilterAddressKeys(QLineEdit* field);
