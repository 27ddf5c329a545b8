import { mountPage } from '../../shared/app/mountPage.jsx';
import { OptimizerFrame } from '../../optimizer-frame/OptimizerFrame.jsx';
import { PromptOptimizerPanel } from '../../optimizer-panel/PromptOptimizerPanel.jsx';

mountPage(<OptimizerFrame Panel={PromptOptimizerPanel} />);
