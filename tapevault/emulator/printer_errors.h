// The printer's answers to a command: 0 and 58 accept it, every other code refuses it and names
// the first condition that failed. Each code stands here once, named by what it means; the check
// steps of every family and the general check answer these names.
#pragma once

#include <cstdint>

namespace tv {

// ---- Answers that the dispatch and the table's defaults give ------------------------------------
inline constexpr int32_t kAccepted = 0;
inline constexpr int32_t kRefusedNoCheck = 1;          // "refuse": the command has no check step
inline constexpr int32_t kAcceptedClockWarning = 58;   // accepted; the start time lies before the clock floor
// Answered by the check of an entry whose own steps are not emulated yet. Printer error codes are
// small positive numbers, so a negative code is never the printer's own answer; the replay treats
// it as any other refusal ("Erro na recuperação do documento").
inline constexpr int32_t kNotEmulatedYet = -1;

// Whether an answer lets the command run: 0, or 58 with its clock warning.
inline constexpr bool Ok(int32_t code) { return code == kAccepted || code == kAcceptedClockWarning; }

// ---- The command's bytes ------------------------------------------------------------------------
inline constexpr int32_t kErrLength = 3;             // the command's length is not one of its forms
inline constexpr int32_t kErrBadParameter = 4;       // a kind letter or option outside its set
inline constexpr int32_t kErrNotPrintable = 97;      // a text holds a byte the printer cannot print
inline constexpr int32_t kErrNotDigits = 98;         // a numeric field holds something else
inline constexpr int32_t kErrBadDate = 100;          // not a real date or time, or before the clock floor
inline constexpr int32_t kErrTextTooLong = 15;       // an item's code or text longer than it may be

// ---- Documents open and closed ------------------------------------------------------------------
inline constexpr int32_t kErrCouponOpen = 7;         // a coupon is open (the replay passes over it silently)
inline constexpr int32_t kErrNoCouponOpen = 8;       // no coupon (nor receipt) is open
inline constexpr int32_t kErrNotLastDocument = 26;   // the document to cancel is not the last one
inline constexpr int32_t kErrZeroDocument = 27;      // the document to cancel totals zero
inline constexpr int32_t kErrCnfOpen = 33;           // a non-fiscal receipt is open
inline constexpr int32_t kErrNoCnfOpen = 96;         // no non-fiscal receipt is open
inline constexpr int32_t kErrNoLinkedOpen = 101;     // no credit/debit receipt nor management report is open
inline constexpr int32_t kErrDayClosed = 63;         // the day was closed by its Reduction Z
inline constexpr int32_t kErrWaitingZ = 66;          // the day waits for its Reduction Z
inline constexpr int32_t kErrBadStartTime = 57;      // the command's start time lies before the last one

// ---- Items and their adjustments -----------------------------------------------------------------
inline constexpr int32_t kErrTaxCode = 14;           // the item's tax code is not programmed
inline constexpr int32_t kErrAmountTooLarge = 16;
inline constexpr int32_t kErrNoItem = 17;            // the coupon has no item to act on
inline constexpr int32_t kErrZeroItemValue = 85;
inline constexpr int32_t kErrAdjustTooLarge = 91;    // a surcharge or discount larger than its base
inline constexpr int32_t kErrAdjustKind = 113;       // neither surcharge nor discount
inline constexpr int32_t kErrItemPosition = 114;     // no item at that position
inline constexpr int32_t kErrItemCancelled = 115;    // the item is cancelled already
inline constexpr int32_t kErrBlankCode = 116;
inline constexpr int32_t kErrNoLetter = 117;
inline constexpr int32_t kErrSurchargeTooLarge = 118;
inline constexpr int32_t kErrDiscountTooLarge = 119;
inline constexpr int32_t kErrIssDiscount = 120;
inline constexpr int32_t kErrHasSurcharge = 121;     // the item (or subtotal) has a surcharge already
inline constexpr int32_t kErrHasDiscount = 122;      // the item (or subtotal) has a discount already
inline constexpr int32_t kErrNoSurchargeToCancel = 181;
inline constexpr int32_t kErrNoDiscountToCancel = 182;
inline constexpr int32_t kErrItemLimit = 183;        // the document holds as many items as it may
inline constexpr int32_t kErrNoItems = 184;          // the document has no item yet

// ---- The passenger ticket and the additional coupon ---------------------------------------------
inline constexpr int32_t kErrAdditionalNotAllowed = 68;
inline constexpr int32_t kErrTicketPrinter = 94;     // a ticket printer refuses the coupon's form
inline constexpr int32_t kErrNotTicketPrinter = 95;  // only a ticket printer takes the ticket
inline constexpr int32_t kErrModality = 99;
inline constexpr int32_t kErrDestinationUf = 163;
inline constexpr int32_t kErrUfModality = 164;
inline constexpr int32_t kErrFirstNotFare = 165;
inline constexpr int32_t kErrTicketCells = 185;

// ---- Closings and payments ----------------------------------------------------------------------
inline constexpr int32_t kErrMethodNotProgrammed = 20;
inline constexpr int32_t kErrMethodIndex = 21;
inline constexpr int32_t kErrAlreadyPaid = 22;
inline constexpr int32_t kErrNotTotalled = 23;
inline constexpr int32_t kErrReceiptWithoutItems = 35;
inline constexpr int32_t kErrPaymentsDiffer = 38;
inline constexpr int32_t kErrIssDiscountPart = 69;
inline constexpr int32_t kErrZeroValue = 70;
inline constexpr int32_t kErrClosingTooLarge = 71;
inline constexpr int32_t kErrZeroReversal = 86;
inline constexpr int32_t kErrWithdrawalAmount = 87;
inline constexpr int32_t kErrZeroPayment = 90;
inline constexpr int32_t kErrClosingLetter = 103;
inline constexpr int32_t kErrWithdrawalAdjust = 104;
inline constexpr int32_t kErrReversedMethod = 106;
inline constexpr int32_t kErrTakingMethod = 107;
inline constexpr int32_t kErrPaymentLimit = 148;
inline constexpr int32_t kErrNoPaymentToReverse = 154;
inline constexpr int32_t kErrWithdrawalMixed = 161;
inline constexpr int32_t kErrMethodZero = 162;
inline constexpr int32_t kErrSubtotalPhase = 170;    // the document is in its subtotal phase
inline constexpr int32_t kErrNoSubtotalPhase = 171;  // the document is not in its subtotal phase
inline constexpr int32_t kErrSecondSurcharge = 172;
inline constexpr int32_t kErrSecondDiscount = 173;
inline constexpr int32_t kErrZeroSurcharge = 174;
inline constexpr int32_t kErrZeroDiscount = 175;
inline constexpr int32_t kErrNothingToCancel = 176;
inline constexpr int32_t kErrWithdrawalItemAdjust = 186;
inline constexpr int32_t kErrWithdrawalItemAdjustCancel = 187;

// ---- Totalizers and the non-fiscal receipt -------------------------------------------------------
inline constexpr int32_t kErrUnnamedTotalizer = 34;
inline constexpr int32_t kErrTotalizerNumber = 102;  // no non-fiscal totalizer of that number

// ---- Credit/debit receipts and management reports -------------------------------------------------
inline constexpr int32_t kErrNoPendingLink = 28;
inline constexpr int32_t kErrMethodNotTef = 29;
inline constexpr int32_t kErrNotFresh = 32;
inline constexpr int32_t kErrReportUnnamed = 41;
inline constexpr int32_t kErrNotFirstCopy = 80;
inline constexpr int32_t kErrInstalmentOrder = 81;
inline constexpr int32_t kErrCcdStillOpen = 82;
inline constexpr int32_t kErrReportNumber = 105;
inline constexpr int32_t kErrNoReceiptToReverse = 152;
inline constexpr int32_t kErrLinkedTextFull = 192;   // the text does not fit into what is left of the document

// ---- Programming and service events --------------------------------------------------------------
inline constexpr int32_t kErrSixteenRates = 5;
inline constexpr int32_t kErrTotalizerNameUsed = 6;
inline constexpr int32_t kErrSameValue = 18;         // the value in force already (or a method of that name)
inline constexpr int32_t kErrMethodsFull = 19;
inline constexpr int32_t kErrReportNameUsed = 40;
inline constexpr int32_t kErrZeroEcfStore = 67;
inline constexpr int32_t kErrClockFloor = 75;
inline constexpr int32_t kErrPrintingsFull = 76;
inline constexpr int32_t kErrCashName = 78;
inline constexpr int32_t kErrFifthBarCode = 79;
inline constexpr int32_t kErrInterventionNotAwaitingZ = 88;
inline constexpr int32_t kErrBlankName = 111;
inline constexpr int32_t kErrAlreadyNamed = 142;
inline constexpr int32_t kErrClicheLine1 = 149;
inline constexpr int32_t kErrSameUser = 153;
inline constexpr int32_t kErrRepeatedName = 155;
inline constexpr int32_t kErrNotAfterZ = 156;
inline constexpr int32_t kErrBlankCnpjIe = 167;
inline constexpr int32_t kErrBlankUf = 168;
inline constexpr int32_t kErrTapeEvents = 169;
inline constexpr int32_t kErrHeaderDone = 188;
inline constexpr int32_t kErrNotInIntervention = 59;
inline constexpr int32_t kErrInIntervention = 60;
inline constexpr int32_t kErrInterventionWithoutReading = 61;

// ---- The fiscal-memory reading ------------------------------------------------------------------
inline constexpr int32_t kErrStartDate = 52;         // the first date (or CRZ range's start) is wrong
inline constexpr int32_t kErrEndDate = 53;           // the second date is wrong
inline constexpr int32_t kErrFirstCrz = 54;
inline constexpr int32_t kErrLastCrz = 55;

// ---- The memories: detail tape (MFD) and fiscal memory (MF) ---------------------------------------
inline constexpr int32_t kErrMfdNoHeader = 43;
inline constexpr int32_t kErrMfdUnmapped = 44;
inline constexpr int32_t kErrMfdNoIdentification = 45;
inline constexpr int32_t kErrMfdFull = 47;
inline constexpr int32_t kErrMfNoIdentification = 49;
inline constexpr int32_t kErrMfNoMfdRecord = 50;
inline constexpr int32_t kErrMfMainAreaFull = 51;
inline constexpr int32_t kErrMfNoValidUser = 65;
inline constexpr int32_t kErrMfFull = 123;
inline constexpr int32_t kErrMfForeign = 140;
inline constexpr int32_t kErrMfNoRoom = 157;

}  // namespace tv
