// Argument helpers of the dictionary's text templates.

/** A statistics counter as shown; a missing or broken value shows as 0. */
export const statCount = (value) => (Number.isFinite(value) ? value : 0);
