// The vault holds a key and the preferences file is unreadable.
import { describeKeySurvival } from './key-survival.mjs';

describeKeySurvival('corrupt');
