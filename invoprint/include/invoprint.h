/* Invoprint: the DANFE of an authorised NF-e. The exports arrive with the DANFE issues. */
#ifndef INVOPRINT_H
#define INVOPRINT_H

#include <stdint.h>

#if defined(__GNUC__)
#define INVOPRINT_EXPORT __attribute__((visibility("default")))
#else
#define INVOPRINT_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Library version text, for hosts that check what they loaded. */
INVOPRINT_EXPORT const char* InvoprintVersion(void);

#ifdef __cplusplus
}
#endif

#endif
