// Puts the ImageFile and the reader back as the process starts with them,
// after one image of many, touching only what the last image filled. Clearing
// the whole ImageFile would cost as much as decoding the largest image's data,
// and so would clearing its data: a load overwrites the data bytes it stores
// anyway, so forgetting leaves them for the next load, which clears only those
// beyond its own data (clearStaleStore).
#pragma once

// Frees the trailer; clears the header, the texts, the records that were
// read, the findings and what the reader kept of the file's text; and notes
// how far the DataStore may hold the image's bytes (staleStoreEnd).
void forgetImage();

// Clears the DataStore from storeFill to staleStoreEnd: what an image
// forgotten before holds beyond this image's data. A load calls it as it
// ends, before anything reads the DataStore.
void clearStaleStore();
