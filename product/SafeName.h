// The one check for names that products build from item fields (stock and
// contract codes, column numbers, titles used as file names): such a name must
// be a single file-name component, so a server can never make the program
// write outside its data tree.
#ifndef PRODUCT_SAFENAME_H
#define PRODUCT_SAFENAME_H

#include <string>

// True when name is not empty, is not "." or "..", and holds no '/' and no
// NUL byte.
bool IsSafeFileName(const std::string& name);
// As above, but an empty name is accepted (fields that may be absent).
bool IsSafeFileNameOrEmpty(const std::string& name);

#endif  // PRODUCT_SAFENAME_H
