// The vault holds a key and the preferences file is gone.
import { describeKeySurvival } from './key-survival.mjs';

describeKeySurvival('missing');
