/* The names by which the directory prompt finds its dialog and its edit
 * field. The template itself (res/loaderdir.h) and the prompt's code
 * (workdir/prompt.cpp) both take them from here. Preprocessor lines only:
 * the resource compiler reads this file too. */
#ifndef LOADER_WORKDIR_LOADERDIR_IDS_H
#define LOADER_WORKDIR_LOADERDIR_IDS_H

#define IDC_WORKDIR 10000

#define LOADERDIR_NAME "LOADERDIR"

#endif /* LOADER_WORKDIR_LOADERDIR_IDS_H */
