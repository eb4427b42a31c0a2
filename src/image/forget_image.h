// Puts the ImageFile and the reader back as the process starts with them,
// after one image of many: touching only what the load and the edits of the
// last image filled, so that forgetting a small image costs little and even
// the largest costs less than its load. (Clearing the whole ImageFile would
// cost about as much as decoding the largest image's data.)
#pragma once

// Frees the trailer; clears the header, the texts, the records that were
// read and the DataStore bytes that the load or an edit may have written;
// forgets the findings and what the reader kept of the file's text.
void forgetImage();
